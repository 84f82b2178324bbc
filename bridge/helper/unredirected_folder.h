// A folder as a 64-bit host names it, named so that this 32-bit process
// reaches the same folder. Under WoW64 a 32-bit process that names the system
// folder (System32) is led to SysWOW64, so the host's current directory
// C:\Windows\System32, a service's default, would be another folder here,
// with another norv.cfg and another norv.log. Sysnative, in the Windows
// folder, leads a 32-bit process to the host's System32.
#pragma once

#include <string>

// folder with its leading systemFolder (compared without case, as a whole
// path component) replaced by windowsFolder\Sysnative; any other folder as
// it is.
std::wstring UnredirectedFolder(const std::wstring& folder, const std::wstring& systemFolder,
                                const std::wstring& windowsFolder);

// Makes the host's folder this process's current directory, unredirected
// when the process runs under WoW64.
bool SetHostCurrentDirectory(const wchar_t* folder);
// The same for the current directory the process was started in.
void UnredirectCurrentDirectory();
