/* The two things quenfel.h takes from windows.h, for compiling it in MSVC mode without a Windows SDK
 * (the import-library test's MSVC build). */
#pragma once
struct HWND__;
typedef struct HWND__* HWND;
#define WINAPI __stdcall
