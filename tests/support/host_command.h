// Runs Linux programs (Debian's ffmpeg, cmp) from a Wine test: Wine starts
// Unix executables through CreateProcess.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Runs command with /bin/sh in the test's working directory and answers its
// exit code, or -1 when it could not be started or did not end in time.
int RunHostCommand(const std::string& command, unsigned timeoutMs = 120000);

bool WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::string ReadTextFile(const std::string& path);

// Decodes the Annex B stream file with ffmpeg and compares the pictures with
// the raw I420 frames in expectedFile byte for byte.
testing::AssertionResult StreamFileDecodesTo(const std::string& streamFile, const std::string& expectedFile);

// The same for bytes in memory, written to files named after name.
testing::AssertionResult DecodesBitExact(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& rawFrames,
                                         const std::string& name);
