-- The editor's start script: run once at start-up, after every script library is registered.
-- Editor is the table for the editor scripts' own settings and helpers.
Editor.start_time = rand()
Editor.up = vector(0, 1, 0)

print("Editor start script: scripting ready")
