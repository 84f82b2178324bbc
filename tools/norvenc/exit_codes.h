// norvenc's exit codes; --help and the README list them.
#pragma once

enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,        // bad command line
  kExitInput = 2,        // input cannot be opened or read as YUV4MPEG2 or as raw frames
  kExitUnsupported = 3,  // input is not 4:2:0, or its size is odd or too large
  kExitTruncated = 4,    // input ends inside a frame; the complete frames were written
  kExitOutput = 5,       // output cannot be opened or written
  kExitLibrary = 6,      // Norvane.dll missing, not loadable, or without its exports
  kExitSession = 7,      // NORVInit failed
  kExitEncode = 8,       // an operation failed while encoding or closing
  kExitStalled = 9,      // a library call did not return within --timeout
};
