// The host's folder as the 32-bit helper names it: the system folder, and
// only it, by Sysnative, which WoW64 does not redirect.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "bridge/helper/unredirected_folder.h"

TEST(UnredirectedFolder, OnlyTheSystemFolderAndWhatIsInItAreNamedBySysnative) {
  struct Row {
    const wchar_t* folder;
    const wchar_t* named;
  };
  const Row rows[] = {
      {L"C:\\windows\\system32", L"C:\\windows\\Sysnative"},
      {L"C:\\WINDOWS\\System32\\", L"C:\\windows\\Sysnative\\"},
      {L"C:\\windows\\system32\\drivers\\etc", L"C:\\windows\\Sysnative\\drivers\\etc"},
      {L"C:\\windows\\system32x", L"C:\\windows\\system32x"},
      {L"C:\\windows\\syswow64", L"C:\\windows\\syswow64"},
      {L"C:\\windows", L"C:\\windows"},
      {L"D:\\windows\\system32", L"D:\\windows\\system32"},
      {L"Z:\\work\\system32", L"Z:\\work\\system32"},
      {L"", L""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(UnredirectedFolder(row.folder, L"C:\\windows\\system32", L"C:\\windows"), row.named) << row.folder;
  }
  // The system's own spellings may end in a separator.
  EXPECT_EQ(UnredirectedFolder(L"C:\\windows\\system32", L"C:\\windows\\system32\\", L"C:\\windows\\"),
            L"C:\\windows\\Sysnative");
}
