// Screenshots for the UI drivers under Wine: what the screen shows under a
// window, as pixels or as a PNG file.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The screen's pixels under a window, top row first, as BGRA.
bool CaptureWindow(HWND window, int* widthOut, int* heightOut, std::vector<unsigned char>& pixels);
// Saves the screen under a window as a PNG file.
bool SaveShot(HWND window, const std::string& path);
