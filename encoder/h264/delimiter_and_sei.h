#pragma once
// The stream's units beside parameter sets and slices: the access unit
// delimiter, and an SEI with one user_data_unregistered message (as encoders
// name themselves). Both write the RBSP and return its size, or 0 when it
// does not fit.
#include <cstddef>
#include <cstdint>

// primary_pic_type: 0 for I slices only, 1 for I and P, 2 for I, P and B.
size_t WriteAccessUnitDelimiter(int primaryPicType, uint8_t* rbsp, size_t capacity);

size_t WriteUserDataSei(const uint8_t (&uuid)[16], const char* text, uint8_t* rbsp, size_t capacity);
