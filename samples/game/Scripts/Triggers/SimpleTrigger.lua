-- The sample game's simple trigger: what happens when an actor enters or leaves the box.
function Trigger.OnInitEditor()
  Trigger.SetParamDscr(0, "OnEnter", "function", "")
  Trigger.SetParamDscr(1, "OnLeave", "function", "")
  Trigger.SetParamDscr(2, "EnterSound", "sound", "")
  Trigger.SetParamDscr(3, "Target", "actor", "")
  Trigger.SetParamDscr(4, "Once", "bool", "false")
  Trigger.SetParamDscr(5, "Delay", "float", "0")
  Trigger.SetParamDscr(6, "Count", "int", "0")
  Trigger.SetParamDscr(7, "Message", "string", "")
end
