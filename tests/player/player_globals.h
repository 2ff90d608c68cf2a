// Access to the player's globals from test code that also uses the host's C library.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

namespace playertest {
using BufferLabel = std::pair<std::string, int>;
BufferLabel LabelOf(uint32_t address); // {"silence", -1}, {"cache", entry} or {"other", -1}
int Quitting();
void SetQuitting(int v);
int TaskState();
int StartsDone();
int MilliFrames();
int Entry(); // the module's entry
// Hands the audio output the codec routines of the class 1 (DC290) family, as the application's
// start does, for tests that drive the audio output without the application.
void UseClass1Codec();
} // namespace playertest
