// Threads of this process now (Toolhelp snapshot); -1 when none can be taken.
#pragma once

int CountProcessThreads();
