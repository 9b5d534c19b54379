#pragma once

// The program's look: the Fusion style, the 8-point DejaVu Sans font of the
// window layouts, and button faces in the light blue of the window pictures.
// Call once the application object exists.
void ApplyLook();
