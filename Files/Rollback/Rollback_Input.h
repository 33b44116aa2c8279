// Rollback input: the packed per-player input record of a rollback game.
//
// A definition maps labels to key codes; the code decides the source and the width in bits:
//   1..5                              mouse button of device 0         1 bit
//   32769..32774, 32777..32784        gamepad 0 button                 1 bit
//   32775, 32776                      gamepad 0 analogue button        8 bits, value x 250
//   32785..32788                      gamepad 0 axis                   9 bits, (value + 1) x 250
//   40960, 40961                      mouse x, y in room coordinates   32 bits, signed
//   40962, 40963                      mouse x, y in the window         14 bits
//   40964, 40965                      mouse wheel up, down             1 bit
//   anything else                     keyboard key (above 255: never)  1 bit
// Values are packed in ascending key-code order, most significant bit first, bit n being bit
// n mod 8 of byte n / 8. Each frame the local devices are sampled into `localInput`, the back-end
// hands back every player's record in `currentInputs`, and rollback_get_input turns one record
// into a struct with pressed and released edges against the previous frame's record.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct RValue;
class KKObjectBase;

struct InputDefinition {
    std::string label;
    int32_t keyCode = 0;
};

struct RollbackInputBuffers {
    int32_t inputSize = 0;
    int32_t playerCount = 0;
    int32_t triggerBits = 8, axisBits = 9, windowBits = 14;
    std::vector<InputDefinition> definitions;                   // ascending key codes
    std::map<int32_t, std::vector<InputDefinition>> mockDefinitions;
    std::vector<uint8_t> localInput;
    std::vector<uint8_t> previousInputs;                        // inputSize x playerCount
    std::vector<uint8_t> currentInputs;
    std::vector<std::vector<uint8_t>> playerCurrent, playerPrevious;
};
extern RollbackInputBuffers g_RollbackInput;

// The most bytes one player's record may take (the back-ends' input record).
constexpr int32_t kRollbackMaxInputBytes = 30;

int32_t RollbackInput_BitsOf(int32_t n);            // floor(log2 n) + 1
int32_t RollbackInput_Width(int32_t keyCode);
void RollbackInput_Define(KKObjectBase* definition);
void RollbackInput_DefineMock(int32_t playerId, KKObjectBase* definition);
void RollbackInput_DefineDefaults();
void RollbackInput_Allocate(int32_t playerCount);
void RollbackInput_SampleLocal();
void RollbackInput_CopySynchronized();
void RollbackInput_GetPlayerStruct(int32_t playerId, bool mockRule, RValue* result);
void RollbackInput_Free();
// The input back to its start (program shutdown): no buffers and none of the game's definitions,
// so the next game that defines none gets the default set.
void RollbackInput_Reset();

// Bit packing over a byte record (most significant bit of the value first).
void RollbackInput_Pack(uint8_t* bytes, int32_t position, int32_t width, uint32_t value);
uint32_t RollbackInput_Unpack(const uint8_t* bytes, int32_t position, int32_t width);
