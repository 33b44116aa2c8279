-- Json, as json.src has it: a recursive-descent parser run over json.txt (read before the run),
-- reading the text one character at a time. The end of the text reads as "".
local f = assert(io.open(awfy_dir .. "/json.txt", "rb"))
local TEXT = f:read("a")
f:close()

local JsonValue = class()
function JsonValue:is_object() return false end
function JsonValue:is_array() return false end
function JsonValue:is_number() return false end
function JsonValue:is_string() return false end
function JsonValue:is_boolean() return false end
function JsonValue:as_object() error("Unsupported operation, not an object") end
function JsonValue:as_array() error("Unsupported operation, not an array") end

local JsonArray = class(JsonValue)
function JsonArray.new() return setmetatable({values = Vector.new(0)}, JsonArray) end
function JsonArray:add(value)
  self.values:append(value)
  return self
end
function JsonArray:size() return self.values:size() end
function JsonArray:get(index) return self.values:at(index) end
function JsonArray:is_array() return true end
function JsonArray:as_array() return self end

local JsonLiteral = class(JsonValue)
function JsonLiteral.new(value)
  return setmetatable({value = value, is_null = "null" == value, is_true = "true" == value, is_false = "false" == value}, JsonLiteral)
end
function JsonLiteral:as_string() return self.value end
function JsonLiteral:is_boolean() return self.is_true or self.is_false end
local NULL, TRUE, FALSE = JsonLiteral.new("null"), JsonLiteral.new("true"), JsonLiteral.new("false")

local JsonNumber = class(JsonValue)
function JsonNumber.new(text) return setmetatable({text = text}, JsonNumber) end
function JsonNumber:as_string() return self.text end
function JsonNumber:is_number() return true end

local JsonString = class(JsonValue)
function JsonString.new(text) return setmetatable({text = text}, JsonString) end
function JsonString:as_string() return self.text end
function JsonString:is_string() return true end

-- Names to their index, by a hash of their length into 32 slots (0: none).
local HashIndexTable = class()
function HashIndexTable.new()
  local t = {n = 32}
  for i = 1, 32 do t[i] = 0 end
  return setmetatable({hash_table = t}, HashIndexTable)
end
function HashIndexTable:add(name, index)
  local slot = self:hash_slot_for(name)
  if index < 255 then
    self.hash_table[slot] = band(index + 1, 255)
  else
    self.hash_table[slot] = 0
  end
end
function HashIndexTable:get(name)
  local slot = self:hash_slot_for(name)
  return band(self.hash_table[slot], 255) - 1
end
function HashIndexTable:hash_slot_for(name) return band(#name * 1402589, self.hash_table.n - 1) + 1 end

local JsonObject = class(JsonValue)
function JsonObject.new()
  return setmetatable({names = Vector.new(0), values = Vector.new(0), table = HashIndexTable.new()}, JsonObject)
end
function JsonObject:add(name, value)
  self.names:append(name)
  self.values:append(value)
  self.table:add(name, self.names:size())
  return self
end
function JsonObject:get(name)
  local index = self:index_of(name)
  if index == -1 then return nil end
  return self.values:at(index)
end
function JsonObject:size() return self.names:size() end
function JsonObject:is_empty() return self.names:is_empty() end
function JsonObject:is_object() return true end
function JsonObject:as_object() return self end
function JsonObject:index_of(name)
  local index = self.table:get(name)
  if index ~= -1 and name == self.names:at(index) then return index end
  error("NotImplemented")
end

local JsonParser = class()
function JsonParser.new(text)
  return setmetatable({input = text, index = 0, line = 1, capture_start = -1, column = 0, current = "",
    capture_buffer = ""}, JsonParser)
end
function JsonParser:parse()
  self:read()
  self:skip_white_space()
  local result = self:read_value()
  self:skip_white_space()
  if not self:is_end_of_text() then error(self:error("Unexpected character")) end
  return result
end
function JsonParser:read_value()
  local current = self.current
  if current == "n" then
    return self:read_null()
  elseif current == "t" then
    return self:read_true()
  elseif current == "f" then
    return self:read_false()
  elseif current == '"' then
    return self:read_string()
  elseif current == "[" then
    return self:read_array()
  elseif current == "{" then
    return self:read_object()
  elseif current == "-" or current == "0" or current == "1" or current == "2" or current == "3" or current == "4" or current == "5" or current == "6" or current == "7" or current == "8" or current == "9" then
    return self:read_number()
  end
  error(self:expected("value"))
end
function JsonParser:read_array()
  self:read()
  local array = JsonArray.new()
  self:skip_white_space()
  if self:read_char("]") then return array end
  while true do
    self:skip_white_space()
    array:add(self:read_value())
    self:skip_white_space()
    if not self:read_char(",") then break end
  end
  if not self:read_char("]") then error(self:expected("',' or ']'")) end
  return array
end
function JsonParser:read_object()
  self:read()
  local object = JsonObject.new()
  self:skip_white_space()
  if self:read_char("}") then return object end
  while true do
    self:skip_white_space()
    local name = self:read_name()
    self:skip_white_space()
    if not self:read_char(":") then error(self:expected("':'")) end
    self:skip_white_space()
    object:add(name, self:read_value())
    self:skip_white_space()
    if not self:read_char(",") then break end
  end
  if not self:read_char("}") then error(self:expected("',' or '}'")) end
  return object
end
function JsonParser:read_name()
  if self.current ~= '"' then error(self:expected("name")) end
  return self:read_string_internal()
end
function JsonParser:read_null()
  self:read()
  self:read_required_char("u")
  self:read_required_char("l")
  self:read_required_char("l")
  return NULL
end
function JsonParser:read_true()
  self:read()
  self:read_required_char("r")
  self:read_required_char("u")
  self:read_required_char("e")
  return TRUE
end
function JsonParser:read_false()
  self:read()
  self:read_required_char("a")
  self:read_required_char("l")
  self:read_required_char("s")
  self:read_required_char("e")
  return FALSE
end
function JsonParser:read_required_char(ch)
  if not self:read_char(ch) then error(self:expected("'" .. ch .. "'")) end
end
function JsonParser:read_string() return JsonString.new(self:read_string_internal()) end
function JsonParser:read_string_internal()
  self:read()
  self:start_capture()
  while self.current ~= '"' do
    if self.current == "\\" then
      self:pause_capture()
      self:read_escape()
      self:start_capture()
    else
      self:read()
    end
  end
  local text = self:end_capture()
  self:read()
  return text
end
function JsonParser:read_escape()
  self:read()
  local current = self.current
  if current == '"' or current == "/" or current == "\\" then
    self.capture_buffer = self.capture_buffer .. current
  elseif current == "b" then
    self.capture_buffer = self.capture_buffer .. "\b"
  elseif current == "f" then
    self.capture_buffer = self.capture_buffer .. "\f"
  elseif current == "n" then
    self.capture_buffer = self.capture_buffer .. "\n"
  elseif current == "r" then
    self.capture_buffer = self.capture_buffer .. "\r"
  elseif current == "t" then
    self.capture_buffer = self.capture_buffer .. "\t"
  else
    error(self:expected("valid escape sequence"))
  end
  self:read()
end
function JsonParser:read_number()
  self:start_capture()
  self:read_char("-")
  local first_digit = self.current
  if not self:read_digit() then error(self:expected("digit")) end
  if first_digit ~= "0" then
    while self:read_digit() do end
  end
  self:read_fraction()
  self:read_exponent()
  return JsonNumber.new(self:end_capture())
end
function JsonParser:read_fraction()
  if not self:read_char(".") then return false end
  if not self:read_digit() then error(self:expected("digit")) end
  while self:read_digit() do end
  return true
end
function JsonParser:read_exponent()
  if not self:read_char("e") and not self:read_char("E") then return false end
  if not self:read_char("+") then self:read_char("-") end
  if not self:read_digit() then error(self:expected("digit")) end
  while self:read_digit() do end
  return true
end
function JsonParser:read_char(ch)
  if self.current ~= ch then return false end
  self:read()
  return true
end
function JsonParser:read_digit()
  if not self:is_digit() then return false end
  self:read()
  return true
end
function JsonParser:skip_white_space()
  while self:is_white_space() do self:read() end
end
function JsonParser:read()
  if self.current == "\n" then
    self.line = self.line + 1
    self.column = 0
  end
  self.index = self.index + 1
  if self.index <= #self.input then
    self.current = self.input:sub(self.index, self.index)
  else
    self.current = ""
  end
end
function JsonParser:start_capture() self.capture_start = self.index end
function JsonParser:pause_capture()
  local end_ = self.index - 1
  if self.current == "" then end_ = self.index end
  self.capture_buffer = self.capture_buffer .. self.input:sub(self.capture_start, end_)
  self.capture_start = -1
end
function JsonParser:end_capture()
  local end_ = self.index - 1
  if self.current == "" then end_ = self.index end
  local captured
  if self.capture_buffer == "" then
    captured = self.input:sub(self.capture_start, end_)
  else
    self.capture_buffer = self.capture_buffer .. self.input:sub(self.capture_start, end_)
    captured = self.capture_buffer
    self.capture_buffer = ""
  end
  self.capture_start = -1
  return captured
end
function JsonParser:expected(what)
  if self:is_end_of_text() then return self:error("Unexpected end of input") end
  return self:error("Expected " .. what)
end
function JsonParser:error(message)
  return "JSON:" .. self.line .. ":" .. (self.column - 1) .. " (" .. self.index .. "): " .. message
end
function JsonParser:is_white_space()
  local current = self.current
  return current == " " or current == "\t" or current == "\n" or current == "\r"
end
function JsonParser:is_digit()
  local current = self.current
  return current == "0" or current == "1" or current == "2" or current == "3" or current == "4" or current == "5" or current == "6" or current == "7" or current == "8" or current == "9"
end
function JsonParser:is_end_of_text() return self.current == "" end

local Json = class()
function Json.new() return setmetatable({}, Json) end
function Json:benchmark() return JsonParser.new(TEXT):parse() end
function Json:verify(result)
  if not result:is_object() then return false end
  if not result:as_object():get("head"):is_object() then return false end
  if not result:as_object():get("operations"):is_array() then return false end
  return result:as_object():get("operations"):as_array():size() == 156
end
return Json
