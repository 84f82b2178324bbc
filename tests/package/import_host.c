/* A host linked to Norvane.dll through an import library instead of
   loading it: both exports resolve and answer. It also builds without a C
   runtime (IMPORT_HOST_NO_CRT), so that it links with an MSVC-style
   toolchain and Norvane.lib alone. The exit code names the first answer
   that was wrong. */
#include "norvane.h"

static int check(void) {
  static EncoderOps ops; /* zeroed without a memset the runtime-free build lacks */
  if (NORVCreateEncoder(0) != NORV_FAILED) return 2;
  if (NORVCreateEncoder(&ops) != NORV_OK) return 3;
  if (!ops.init || !ops.encode || !ops.getEncodedFrame || !ops.getSpsPps || !ops.close) return 4;
  /* 0 or 1, depending on the driver key; anything else is no answer of NORVIsOK. */
  if (NORVIsOK() > NORV_FAILED) return 5;
  return 0;
}

#ifdef IMPORT_HOST_NO_CRT
/* The library's threads outlive a returning entry point: the process ends here. */
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
void __cdecl entry(void) { ExitProcess((unsigned int)check()); }
#else
int main(void) { return check(); }
#endif
