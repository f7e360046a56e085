-- wrk script for bench/server_load.py: update requests from many hosts.
--   wrk ... -s server_load.lua URL -- MODE AUTHORIZATION
-- MODE "same": each host sends the report it sent before (answered from
-- memory); "changed": every report of a host carries a new address (each is
-- a commit). Each wrk thread reports its own hosts.
local threads = {}
local next_id = 0

function setup(thread)
  thread:set("id", next_id)
  next_id = next_id + 1
  table.insert(threads, thread)
end

function init(args)
  mode = args[1] or "same"
  if args[2] and args[2] ~= "" then
    wrk.headers["Authorization"] = args[2]
  end
  counter = 0
end

request = function()
  counter = counter + 1
  local host = counter % 1000
  local n = mode == "changed" and counter or host
  local name = "t" .. id .. "h" .. host
  local inet = "10." .. (math.floor(n / 65536) % 256) .. "." .. (math.floor(n / 256) % 256) .. "." .. (n % 256)
  return wrk.format("GET", "/update?host=" .. name .. "&version=11.0.0&inet=" .. inet ..
                    "&inet6=2001:db8::" .. string.format("%x", host) .. "&ether=00:1a:2b:3c:4d:5e")
end
