#pragma once

class QLabel;

// Widens a one-line caption that this system's font draws wider than its
// design box, so that no caption is clipped: a right-aligned caption keeps its
// right edge, a centred one its centre, any other its left edge. The caption
// never grows past its container. Word-wrapped labels and pictures are left
// as they are.
void FitCaption(QLabel* label);
