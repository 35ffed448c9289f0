-- The animation utility's script buttons. The utility runs this file once, when it first opens; it
-- then calls AnimationUtil.UpdateButton for each of its twelve buttons whenever the selection changes
-- (with the selection's kind: "actor", "actors", "anchor", ...) and AnimationUtil.OnCommand when one
-- is pressed (with the animation text and its time). Buttons this file leaves alone stay disabled.

-- Button 1 "Info": what is selected and the animation shown.
-- Button 2 "Frames": the frame each selected actor's template gives the animation.
AnimationUtil.UpdateButton = function(n, kind)
    if n == 1 then
        AnimationUtil.SetButtonName(1, "Info")
        AnimationUtil.SetButtonEnabled(1, not (kind == "strange" or kind == ""))
    elseif n == 2 then
        AnimationUtil.SetButtonName(2, "Frames")
        AnimationUtil.SetButtonEnabled(2, kind == "actor" or kind == "actors")
    end
end

AnimationUtil.OnCommand = function(n, anim, time)
    if n == 1 then
        print("AnimationUtil: " .. AnimationUtil.GetSelectedInfo() .. " <" .. anim .. "> " .. time)
    elseif n == 2 then
        local objects = selection()
        for i = 1, table.getn(objects) do
            local frame = AnimationUtil.GetAnimFrame(objects[i], anim)
            if frame then
                print("AnimationUtil: " .. objects[i].name .. " frame " .. frame)
            else
                print("AnimationUtil: " .. objects[i].name .. " has no <" .. anim .. ">")
            end
        end
    end
end
