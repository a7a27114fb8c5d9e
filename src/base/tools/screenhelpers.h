#pragma once

class QPaintDevice;

// Whole-number scale of the user interface, at least 1; fixed after the first call.
int uiScaleFactor(const QPaintDevice *device);
int pointsToPixels(double points);
