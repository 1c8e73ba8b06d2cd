/* wine keeps no access list of its own for a file: a file made with a
   protected list of one entry reads back unprotected, with wine's default
   entries. Windows reads back what was set. Build and run:
     x86_64-w64-mingw32-gcc-posix tools/wine/access_list_kept.c -o access_list_kept.exe -ladvapi32
     wine64 access_list_kept.exe        (prints "kept" on Windows, "not kept" under wine 8) */
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <stdio.h>

int main(void) {
  PSECURITY_DESCRIPTOR wanted = NULL;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)", SDDL_REVISION_1, &wanted, NULL))
    return 2;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, wanted, FALSE};
  wchar_t name[] = L"access-list-probe.txt";
  HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, &attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 2;
  CloseHandle(file);
  PACL dacl = NULL;
  PSECURITY_DESCRIPTOR read = NULL;
  if (GetNamedSecurityInfoW(name, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, NULL, NULL, &dacl, NULL, &read) != 0)
    return 2;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(read, &control, &revision);
  const int kept = (control & SE_DACL_PROTECTED) && dacl && dacl->AceCount == 1;
  printf("%s (%u entries)\n", kept ? "kept" : "not kept", dacl ? (unsigned)dacl->AceCount : 0u);
  LocalFree(read);
  LocalFree(wanted);
  DeleteFileW(name);
  return kept ? 0 : 1;
}
