/* What a Windows settings panel does when the user picks the app mode: writes
   the value apps follow, then tells every window that it changed.
   Usage: desktop-settings.exe light|dark */
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    static const wchar_t key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    const DWORD broadcastTimeoutMs = 10000;
    DWORD light;
    DWORD_PTR result = 0;

    if (argc != 2 || (strcmp(argv[1], "light") != 0 && strcmp(argv[1], "dark") != 0))
    {
        fprintf(stderr, "usage: desktop-settings.exe light|dark\n");
        return 2;
    }
    light = strcmp(argv[1], "light") == 0;
    if (RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &light, sizeof(light)) != ERROR_SUCCESS)
    {
        fprintf(stderr, "desktop-settings: cannot write AppsUseLightTheme\n");
        return 1;
    }
    if (! SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, (LPARAM) L"ImmersiveColorSet", SMTO_ABORTIFHUNG,
                              broadcastTimeoutMs, &result))
    {
        fprintf(stderr, "desktop-settings: the broadcast failed\n");
        return 1;
    }
    return 0;
}
