/* wine keeps no access list of its own for a file or folder: a file made with
   a protected list of one entry reads back unprotected, with wine's default
   entries, and so does a folder given such a list afterwards (as the program
   makes its folders private), which then lets everyone read it. Windows reads
   back what was set. Build and run:
     x86_64-w64-mingw32-gcc-posix tools/wine/access_list_kept.c -o access_list_kept.exe -ladvapi32
     wine64 access_list_kept.exe        (prints "kept" twice on Windows, "not kept" under wine 8) */
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <stdio.h>

/* 1 when `name` reads back with a protected list of one entry. */
static int one_protected_entry(const wchar_t* name, const char* what) {
  PACL dacl = NULL;
  PSECURITY_DESCRIPTOR read = NULL;
  if (GetNamedSecurityInfoW(name, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, NULL, NULL, &dacl, NULL, &read) != 0)
    return 0;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(read, &control, &revision);
  const int kept = (control & SE_DACL_PROTECTED) && dacl && dacl->AceCount == 1;
  printf("%s: %s (%u entries)\n", what, kept ? "kept" : "not kept", dacl ? (unsigned)dacl->AceCount : 0u);
  LocalFree(read);
  return kept;
}

int main(void) {
  PSECURITY_DESCRIPTOR wanted = NULL;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)", SDDL_REVISION_1, &wanted, NULL))
    return 2;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, wanted, FALSE};
  wchar_t file_name[] = L"access-list-probe.txt";
  HANDLE file = CreateFileW(file_name, GENERIC_WRITE, 0, &attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 2;
  CloseHandle(file);
  const int file_kept = one_protected_entry(file_name, "file made with the list");
  DeleteFileW(file_name);

  wchar_t folder_name[] = L"access-list-probe";
  if (!CreateDirectoryW(folder_name, NULL)) return 2;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = NULL;
  GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted);
  const DWORD set = SetNamedSecurityInfoW(folder_name, SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, NULL, NULL,
                                          dacl, NULL);
  const int folder_kept = set == ERROR_SUCCESS && one_protected_entry(folder_name, "folder given the list");
  RemoveDirectoryW(folder_name);
  LocalFree(wanted);
  return file_kept && folder_kept ? 0 : 1;
}
