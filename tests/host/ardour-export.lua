-- SPDX-License-Identifier: AGPL-3.0-or-later
-- Opens a saved session in Ardour (ardour7-lua, on the dummy backend), prints every plug-in
-- value as Ardour reads it back, exports each track alone through the master bus, into a folder
-- of OUT-FOLDER named after the track, and saves the session again as the snapshot "resaved":
--   ardour7-lua ardour-export.lua SESSION-FOLDER SNAPSHOT OUT-FOLDER FRAMES PRESET-ID
-- One line "oveska: session loaded" says that Ardour came up and opened the session; a run that
-- ends before it crashed at start-up.
local folder, snapshot, out, frames, preset = arg[1], arg[2], arg[3], tonumber(arg[4]), arg[5]
assert(folder and snapshot and out and frames and preset,
	"usage: ardour-export.lua SESSION-FOLDER SNAPSHOT OUT-FOLDER FRAMES PRESET-ID")

AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session(folder, snapshot)
assert(s, "Ardour could not open the session")
print("oveska: session loaded")

-- The LV2 tells Ardour its values as it runs: a few cycles of the engine first.
for _ = 1, 8 do
	ARDOUR.LuaAPI.wait_for_process_callback(100, 1000)
end

local tracks = {}
for route in s:get_tracks():iter() do
	tracks[#tracks + 1] = route
	local plugin = route:nth_plugin(0)
	assert(not plugin:isnil(), "no plug-in on the track " .. route:name())
	local automatable = plugin:to_automatable()
	for parameter in automatable:all_automatable_params():iter() do
		local control = automatable:automation_control(parameter, false)
		print(string.format("oveska: value %s %s=%.9g", route:name(), control:name(), control:get_value()))
	end
	-- The recording the track plays, from the start of the session.
	for region in route:to_track():playlist():region_list():iter() do
		assert(region:position():samples() == 0 and region:start():samples() == 0, "the recording has moved")
		-- Played as recorded: without the short fades Ardour gives a region's ends.
		local audio = region:to_audioregion()
		audio:set_fade_in_active(false)
		audio:set_fade_out_active(false)
		for channel = 0, 1 do
			print(string.format("oveska: source %s %d %s", route:name(), region:length():samples(),
				region:source(channel):to_filesource():path()))
		end
	end
end

for _, only in ipairs(tracks) do
	-- The other track is switched off, not muted: a muted track's plug-in still plays the recording,
	-- and would carry its echoes into the next export.
	for _, route in ipairs(tracks) do
		route:set_active(route == only, nil)
	end
	ARDOUR.LuaAPI.wait_for_process_callback(100, 1000)
	local export = s:simple_export()
	export:set_name(only:name())
	export:set_folder(out .. "/" .. only:name())
	export:set_range(0, frames)
	assert(export:set_preset(preset), "no export preset " .. preset)
	assert(export:run_export(), "the export of " .. only:name() .. " failed")
	print("oveska: exported " .. only:name())
end
-- Saved again, as a new snapshot: what Ardour holds of each plug-in after restoring it.
assert(s:save_state("resaved", false, false, false, false, false) == 0, "the session could not be saved again")
print("oveska: saved again")
-- Nothing of the session may outlive it in the interpreter: Lua's collector would free it later.
tracks = nil
collectgarbage()
close_session()
