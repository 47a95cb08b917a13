// The library's exported functions as its own code sees them: the public header's declarations, plus
// the seven FP functions that the export table publishes under MSVC-decorated names, declared here
// under their plain names (quenfel.def maps each decorated name to one of these). Host thread.
#pragma once

#include <quenfel.h>

extern "C" {
bool WINAPI FPInit(HWND window);
void WINAPI FPRelease();
bool WINAPI FPGetImage(uint8_t* image);
bool WINAPI FPGetImagetoFile(uint8_t* path);
bool WINAPI FPGetFeatrue(uint8_t* featureTemplate, const char* name);
int WINAPI FPExtract(uint8_t* image, uint8_t* featureTemplate);
}
