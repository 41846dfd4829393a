// What both viewers do with the window's gesture messages: the gestures they
// ask the window for, the event that hands a gesture to the program, and the
// arithmetic on gesture values.
#pragma once
#include <cstdint>

#include "view/gestures.h"
#include "winui/win_gesture.h"

class TVXView;

// Asks window h for the gestures that are on (touch input unregistered
// first); nothing when the system offers no gesture configuration.
void VXRequestGestures(HWND h, bool Pan, bool Zoom, bool Rotate);

// Fires Event, when assigned, with the flags, kind, place and arguments of Info.
void VXFireVexlaneGesture(const TVXVexlaneGestureEvent& Event, TVXView* Sender, const GESTUREINFO& Info,
                          bool& Handled);

// A gesture value truncated toward zero into 32 bits (0 when not finite).
int32_t VXGestureTrunc(double v);

// v within Lo..Hi as the limits read: the upper limit wins when they cross.
double VXGestureLimit(double v, double Lo, double Hi);
