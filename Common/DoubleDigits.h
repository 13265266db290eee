// The decimal digits the company's JSON files have always been written with: Grisu2
// (Loitsch, "Printing floating-point numbers quickly and accurately with integers",
// 2010) with 64-bit significands. They read back as the same double; they are the
// shortest such digits in nearly every case, and where they are not, the files keep
// the longer form all the same, so the digits must be these and no others.
#pragma once

// The digits of value (finite, > 0) into digits (at least 17 chars), their count
// returned; value = digits × 10^decimalExponent.
int DoubleDigits(double value, char* digits, int& decimalExponent);
