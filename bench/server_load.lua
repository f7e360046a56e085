-- wrk script for bench/server_load.py: update requests from many hosts.
--   wrk -tTHREADS ... -s server_load.lua URL -- MODE HOSTS_FILE COUNT THREADS
-- HOSTS_FILE has one "host authorization" line per host (the field's value,
-- "Basic ..."); the wrk threads share them out, each its own hosts in turn.
-- MODE "same": each host sends the report it sent before (answered from
--   memory);
-- "changed": every report of a host carries a new address (each commits);
-- "mixed": every tenth report carries a new address and that host's next
--   one its usual address again, so one report in five commits;
-- "fill": COUNT new hosts ("f0", "f1", ...) with the file's first
--   authorization (one that may report any host), each once, then the
--   same again (answered from memory).
local next_id = 0

function setup(thread)
  thread:set("id", next_id)
  next_id = next_id + 1
end

local function address(n)
  return "10." .. (math.floor(n / 65536) % 256) .. "." .. (math.floor(n / 256) % 256) .. "." .. (n % 256)
end

local function update(host, inet, authorization)
  return wrk.format("GET", "/update?host=" .. host .. "&version=11.0.0&inet=" .. inet ..
                    "&ether=00:1a:2b:3c:4d:5e", {["Authorization"] = authorization})
end

function init(args)
  mode = args[1]
  count = tonumber(args[3] or "0")
  thread_count = tonumber(args[4])
  names, authorizations, fixed = {}, {}, {}
  local index = 0
  for line in io.lines(args[2]) do
    local host, authorization = line:match("^(%S+) (.+)$")
    if index % thread_count == id then
      table.insert(names, host)
      table.insert(authorizations, authorization)
      -- The unchanged report, built once: its cost is the server's, not wrk's.
      table.insert(fixed, update(host, address(index), authorization))
    end
    if index == 0 then any_host = authorization end
    index = index + 1
  end
  counter = 0
end

request = function()
  counter = counter + 1
  if mode == "fill" then
    local n = ((counter - 1) * thread_count + id) % count
    return update("f" .. n, address(n), any_host)
  end
  local i = (counter - 1) % #names + 1
  if mode == "changed" or (mode == "mixed" and counter % 10 == 0) then
    -- An address no earlier report of this host had: 10.128.0.0 upwards.
    return update(names[i], address(8388608 + counter), authorizations[i])
  end
  return fixed[i]
end
