-- Task identities: idler 0, worker 1, handler A 2, handler B 3, device A 4, device B 5.
-- Packet kinds: device 0, work 1. No task and no work are nil.
local Packet = class()
function Packet.new(link, identity, kind)
  return setmetatable({link = link, identity = identity, kind = kind, datum = 0, data = {0, 0, 0, 0}}, Packet)
end
function Packet:add_to(queue_head)
  self.link = nil
  if queue_head == nil then return self end
  local next_packet = queue_head
  local peek = next_packet.link
  while peek ~= nil do
    next_packet = peek
    peek = next_packet.link
  end
  next_packet.link = self
  return queue_head
end
local TaskState = class()
function TaskState.new(packet_pending, task_waiting, task_holding)
  return setmetatable({packet_pending = packet_pending, task_waiting = task_waiting, task_holding = task_holding}, TaskState)
end
local DeviceTaskDataRecord = class()
function DeviceTaskDataRecord.new() return setmetatable({pending = nil}, DeviceTaskDataRecord) end
local HandlerTaskDataRecord = class()
function HandlerTaskDataRecord.new() return setmetatable({work_in = nil, device_in = nil}, HandlerTaskDataRecord) end
function HandlerTaskDataRecord:device_in_add(packet) self.device_in = packet:add_to(self.device_in) end
function HandlerTaskDataRecord:work_in_add(packet) self.work_in = packet:add_to(self.work_in) end
local IdleTaskDataRecord = class()
function IdleTaskDataRecord.new() return setmetatable({control = 1, count = 10000}, IdleTaskDataRecord) end
local WorkerTaskDataRecord = class()
function WorkerTaskDataRecord.new() return setmetatable({destination = 2, count = 0}, WorkerTaskDataRecord) end

local TaskControlBlock = class()
function TaskControlBlock.new(link, identity, priority, initial_work_queue, initial_state, fn, private_data)
  return setmetatable({link = link, identity = identity, priority = priority, input = initial_work_queue,
    packet_pending = initial_state.packet_pending, task_waiting = initial_state.task_waiting,
    task_holding = initial_state.task_holding, fn = fn, handle = private_data}, TaskControlBlock)
end
function TaskControlBlock:is_task_holding_or_waiting()
  return self.task_holding or (not self.packet_pending and self.task_waiting)
end
function TaskControlBlock:is_waiting_with_packet()
  return self.packet_pending and self.task_waiting and not self.task_holding
end
function TaskControlBlock:add_input_and_check_priority(packet, old_task)
  if self.input == nil then
    self.input = packet
    self.packet_pending = true
    if self.priority > old_task.priority then return self end
  else
    self.input = self:append(packet, self.input)
  end
  return old_task
end
function TaskControlBlock:append(packet, queue_head)
  packet.link = nil
  if queue_head == nil then return packet end
  local mouse = queue_head
  local link = mouse.link
  while link ~= nil do
    mouse = link
    link = mouse.link
  end
  mouse.link = packet
  return queue_head
end
function TaskControlBlock:run_task()
  local message = nil
  if self:is_waiting_with_packet() then
    message = self.input
    self.input = message.link
    if self.input == nil then
      self.packet_pending = false; self.task_waiting = false; self.task_holding = false
    else
      self.packet_pending = true; self.task_waiting = false; self.task_holding = false
    end
  end
  return self.fn:apply(message, self.handle)
end

local DeviceFn = class()
function DeviceFn.new(scheduler) return setmetatable({scheduler = scheduler}, DeviceFn) end
function DeviceFn:apply(work, word)
  local data_record = word
  local function_work = work
  local s = self.scheduler
  if function_work == nil then
    function_work = data_record.pending
    if function_work == nil then return s:wait_task() end
    data_record.pending = nil
    return s:queue_packet(function_work)
  end
  data_record.pending = function_work
  return s:hold_self()
end
local HandlerFn = class()
function HandlerFn.new(scheduler) return setmetatable({scheduler = scheduler}, HandlerFn) end
function HandlerFn:apply(work, word)
  local data_record = word
  local s = self.scheduler
  if work ~= nil then
    if work.kind == 1 then data_record:work_in_add(work) else data_record:device_in_add(work) end
  end
  local work_packet = data_record.work_in
  if work_packet == nil then return s:wait_task() end
  local count = work_packet.datum
  if count >= 4 then
    data_record.work_in = work_packet.link
    return s:queue_packet(work_packet)
  end
  local device_packet = data_record.device_in
  if device_packet == nil then return s:wait_task() end
  data_record.device_in = device_packet.link
  device_packet.datum = work_packet.data[count + 1]
  work_packet.datum = count + 1
  return s:queue_packet(device_packet)
end
local IdleFn = class()
function IdleFn.new(scheduler) return setmetatable({scheduler = scheduler}, IdleFn) end
function IdleFn:apply(work, word)
  local data_record = word
  local s = self.scheduler
  data_record.count = data_record.count - 1
  if data_record.count == 0 then return s:hold_self() end
  if band(data_record.control, 1) == 0 then
    data_record.control = math.floor(data_record.control / 2)
    return s:release(4)
  end
  data_record.control = bxor(math.floor(data_record.control / 2), 53256)
  return s:release(5)
end
local WorkerFn = class()
function WorkerFn.new(scheduler) return setmetatable({scheduler = scheduler}, WorkerFn) end
function WorkerFn:apply(work, word)
  local data_record = word
  local s = self.scheduler
  if work == nil then return s:wait_task() end
  if data_record.destination == 2 then data_record.destination = 3 else data_record.destination = 2 end
  work.identity = data_record.destination
  work.datum = 0
  for i = 1, 4 do
    data_record.count = data_record.count + 1
    if data_record.count > 26 then data_record.count = 1 end
    work.data[i] = 65 + data_record.count - 1
  end
  return s:queue_packet(work)
end

local Scheduler = class()
function Scheduler.new()
  return setmetatable({task_list = nil, current_task = nil, current_task_identity = 0, task_table = {},
                       queue_packet_count = 0, hold_count = 0}, Scheduler)
end
function Scheduler:start()
  self:create_idler(0, 0, nil, TaskState.new(false, false, false))
  local wkq = Packet.new(nil, 1, 1)
  wkq = Packet.new(wkq, 1, 1)
  self:create_worker(1, 1000, wkq, TaskState.new(true, true, false))
  wkq = Packet.new(nil, 4, 0)
  wkq = Packet.new(wkq, 4, 0)
  wkq = Packet.new(wkq, 4, 0)
  self:create_handler(2, 2000, wkq, TaskState.new(true, true, false))
  wkq = Packet.new(nil, 5, 0)
  wkq = Packet.new(wkq, 5, 0)
  wkq = Packet.new(wkq, 5, 0)
  self:create_handler(3, 3000, wkq, TaskState.new(true, true, false))
  self:create_device(4, 4000, nil, TaskState.new(false, true, false))
  self:create_device(5, 5000, nil, TaskState.new(false, true, false))
  self:schedule()
  return self.queue_packet_count == 23246 and self.hold_count == 9297
end
function Scheduler:create_device(identity, priority, work, state)
  self:create_task(identity, priority, work, state, DeviceFn.new(self), DeviceTaskDataRecord.new())
end
function Scheduler:create_handler(identity, priority, work, state)
  self:create_task(identity, priority, work, state, HandlerFn.new(self), HandlerTaskDataRecord.new())
end
function Scheduler:create_idler(identity, priority, work, state)
  self:create_task(identity, priority, work, state, IdleFn.new(self), IdleTaskDataRecord.new())
end
function Scheduler:create_worker(identity, priority, work, state)
  self:create_task(identity, priority, work, state, WorkerFn.new(self), WorkerTaskDataRecord.new())
end
function Scheduler:create_task(identity, priority, work, state, fn, data)
  local t = TaskControlBlock.new(self.task_list, identity, priority, work, state, fn, data)
  self.task_list = t
  self.task_table[identity + 1] = t
end
function Scheduler:find_task(identity)
  local t = self.task_table[identity + 1]
  if t == nil then error("findTask failed") end
  return t
end
function Scheduler:hold_self()
  self.hold_count = self.hold_count + 1
  self.current_task.task_holding = true
  return self.current_task.link
end
function Scheduler:queue_packet(packet)
  local t = self:find_task(packet.identity)
  if t == nil then return nil end
  self.queue_packet_count = self.queue_packet_count + 1
  packet.link = nil
  packet.identity = self.current_task_identity
  return t:add_input_and_check_priority(packet, self.current_task)
end
function Scheduler:release(identity)
  local t = self:find_task(identity)
  if t == nil then return nil end
  t.task_holding = false
  if t.priority > self.current_task.priority then return t end
  return self.current_task
end
function Scheduler:schedule()
  self.current_task = self.task_list
  while self.current_task ~= nil do
    if self.current_task:is_task_holding_or_waiting() then
      self.current_task = self.current_task.link
    else
      self.current_task_identity = self.current_task.identity
      self.current_task = self.current_task:run_task()
    end
  end
end
function Scheduler:wait_task()
  self.current_task.task_waiting = true
  return self.current_task
end
return function(inner)
  for i = 1, inner do
    if not Scheduler.new():start() then return false end
  end
  return true
end
