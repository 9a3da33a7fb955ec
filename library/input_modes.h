// Installs the drivers of every input mode (detect/ and mail/) in core/input_modes.h,
// for the program and the library's converters.
#pragma once

void installAllInputModes();
