// Reliable UDP: checksummed, numbered datagrams, acknowledged and resent until acknowledged.
//
// Datagram: {CRC-32 of bytes 4.., type (0 unsequenced, 1 data, 2 acknowledgement), 3 zero bytes,
// sequence number, body}. Every data and acknowledgement datagram sent takes the next number of
// one program-wide counter and stays pending until the peer acknowledges it; the oldest pending
// datagram is resent when more than 3 s have passed since its last send (at most one per frame).
// A receiver remembers the last 255 numbers of each peer, drops duplicates and acknowledges what
// it received once more than 1 s has passed since it last did (at once when 254 are waiting).
// Delivery is at least once; duplicates are filtered; order is not restored.
#pragma once

#include <cstdint>

// The body of network_send_udp (reliable) and network_send_udp_raw.
int SendUDPInternal(int slot, const char* host, int port, int bufferIndex, int size, bool reliable);
// Checks a received datagram; returns the offset of the payload to deliver, or -1 for nothing.
int Rely_Filter(int slot, const uint8_t* bytes, int length, const char* sender, int port);
bool Rely_NoteReceived(int slot, const char* sender, int port, uint32_t sequence);
void Rely_Update();
void Rely_Reset();              // forgets every peer and pending datagram (shutdown)
int Rely_PendingCount();

// Test hook: sees every reliable datagram about to go on the wire; true drops it (it is still
// counted as sent and stays pending).
using RelyDropHook = bool (*)(const uint8_t* datagram, int length);
void Rely_SetDropHook(RelyDropHook hook);
