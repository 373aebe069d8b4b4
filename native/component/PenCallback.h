#pragma once

// A plain callback without arguments or result; null means none, so every
// caller tests for null before calling.
using PenCallback = void (*)();
