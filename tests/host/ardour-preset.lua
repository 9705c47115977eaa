-- SPDX-License-Identifier: AGPL-3.0-or-later
-- Opens a saved session in Ardour (ardour7-lua, on the dummy backend), loads a factory preset
-- into the VST3 on the track "VST3" through Ardour's own preset menu code, prints every value as
-- Ardour reads it back, and exports that track alone through the master bus into OUT-FOLDER:
--   ardour7-lua ardour-preset.lua SESSION-FOLDER SNAPSHOT OUT-FOLDER FRAMES EXPORT-PRESET-ID PRESET
-- "oveska: loading preset" without "oveska: preset loaded" after it is a load that never returned.
local folder, snapshot, out, frames, exportPreset, label =
	arg[1], arg[2], arg[3], tonumber(arg[4]), arg[5], arg[6]
assert(folder and snapshot and out and frames and exportPreset and label,
	"usage: ardour-preset.lua SESSION-FOLDER SNAPSHOT OUT-FOLDER FRAMES EXPORT-PRESET-ID PRESET")

AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session(folder, snapshot)
assert(s, "Ardour could not open the session")
print("oveska: session loaded")

local track
for route in s:get_tracks():iter() do
	if route:name() == "VST3" then
		track = route
	end
	-- Only the VST3's track plays into the export.
	route:set_active(route:name() == "VST3", nil)
end
assert(track, "no track VST3")
local insert = track:nth_plugin(0):to_insert()
assert(not insert:isnil(), "no plug-in on the track VST3")
local plugin = insert:plugin(0)
-- What the preset menu lists: the presets Ardour found for the plug-in.
for preset in plugin:get_info():get_presets(false):iter() do
	print("oveska: preset listed " .. preset.label)
end
local preset = plugin:preset_by_label(label)
assert(preset and preset.valid, "Ardour lists no preset " .. label)
print("oveska: loading preset")
-- What the menu's choice comes to: the VST3 plug-in's load_preset (the insert's passes it on).
assert(plugin:load_preset(preset), "Ardour could not load the preset " .. label)
print("oveska: preset loaded")

for _ = 1, 8 do
	ARDOUR.LuaAPI.wait_for_process_callback(100, 1000)
end
local automatable = insert:to_automatable()
for parameter in automatable:all_automatable_params():iter() do
	local control = automatable:automation_control(parameter, false)
	print(string.format("oveska: value VST3 %s=%.9g", control:name(), control:get_value()))
end
for region in track:to_track():playlist():region_list():iter() do
	local audio = region:to_audioregion()
	audio:set_fade_in_active(false)
	audio:set_fade_out_active(false)
	for channel = 0, 1 do
		print(string.format("oveska: source VST3 %d %s", region:length():samples(),
			region:source(channel):to_filesource():path()))
	end
end

local export = s:simple_export()
export:set_name("VST3")
export:set_folder(out .. "/VST3")
export:set_range(0, frames)
assert(export:set_preset(exportPreset), "no export preset " .. exportPreset)
assert(export:run_export(), "the export failed")
print("oveska: exported VST3")
track = nil
insert = nil
plugin = nil
automatable = nil
collectgarbage()
close_session()
