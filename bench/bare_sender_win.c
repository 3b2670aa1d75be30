/* bare-sender-win: bare-sender's exchange through plain blocking Win32 calls, the floor a COM port
 * allows a Windows program (under Wine: what Wine's serial layer allows). Opens \\.\PORT without
 * FILE_FLAG_OVERLAPPED at BAUD 8N1 with no flow control, writes each non-empty 512-byte block of
 * the image as its 515-byte frame, blocks on the one-byte answer (a wrong one sends the frame
 * again), then sends the end marker and waits until it has left.
 * Usage: bare-sender-win PORT BAUD IMAGE (PORT like COM5). Exit status 0 on success, 1 on any
 * failure. Cross-built by bench/upload with x86_64-w64-mingw32-gcc. */

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int fail(const char *what)
{
    fprintf(stderr, "bare-sender-win: %s failed (win error code: %lu)\n", what,
            (unsigned long)GetLastError());
    return 1;
}

static int writeAll(HANDLE port, const unsigned char *p, DWORD n)
{
    while (n > 0) {
        DWORD written = 0;
        if (!WriteFile(port, p, n, &written, NULL) || written == 0)
            return -1;
        p += written;
        n -= written;
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: bare-sender-win PORT BAUD IMAGE\n");
        return 1;
    }
    wchar_t path[64];
    if (_snwprintf(path, 64, L"\\\\.\\%hs", argv[1]) < 0)
        return 1;
    HANDLE port = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (port == INVALID_HANDLE_VALUE)
        return fail("CreateFileW");
    FILE *image = fopen(argv[3], "rb");
    if (!image) {
        perror("bare-sender-win");
        return 1;
    }

    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb))
        return fail("GetCommState");
    dcb.BaudRate = (DWORD)strtoul(argv[2], NULL, 10);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(port, &dcb))
        return fail("SetCommState");
    /* A read returns once its byte is there, or empty after 10 s of silence: a dead device ends
     * the run instead of hanging it. Writes have no time-out. */
    COMMTIMEOUTS timeouts;
    memset(&timeouts, 0, sizeof timeouts);
    timeouts.ReadTotalTimeoutConstant = 10000;
    if (!SetCommTimeouts(port, &timeouts))
        return fail("SetCommTimeouts");

    unsigned char frame[515];
    unsigned long offset = 0, frames = 0;
    while (fread(frame + 3, 1, 512, image) == 512) {
        frame[0] = (unsigned char)(offset >> 16);
        frame[1] = (unsigned char)(offset >> 8);
        frame[2] = (unsigned char)offset;
        unsigned sum = 0, data = 0;
        for (int i = 0; i < 515; ++i)
            sum += frame[i];
        for (int i = 3; i < 515; ++i)
            data |= frame[i];
        offset += 512;
        if (data == 0)
            continue;
        unsigned char answer;
        do {
            DWORD got = 0;
            if (writeAll(port, frame, sizeof frame) != 0)
                return fail("WriteFile");
            if (!ReadFile(port, &answer, 1, &got, NULL))
                return fail("ReadFile");
            if (got != 1) {
                fprintf(stderr, "bare-sender-win: no answer within 10 s\n");
                return 1;
            }
        } while (answer != (unsigned char)sum);
        ++frames;
    }
    const unsigned char end = 0xFF;
    if (writeAll(port, &end, 1) != 0)
        return fail("WriteFile");
    if (!FlushFileBuffers(port))
        return fail("FlushFileBuffers");
    fclose(image);
    CloseHandle(port);
    printf("%lu frames\n", frames);
    return 0;
}
