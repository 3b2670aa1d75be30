/* bare-sender: the upload with nothing around it, the floor a link allows. Opens the terminal
 * raw, writes each non-empty 512-byte block of the image as its 515-byte frame, blocks on the
 * one-byte answer (a wrong one sends the frame again), then sends the end marker.
 * Usage: bare-sender TTY IMAGE. Exit status 0 on success, 1 on any failure. */

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static int writeAll(int fd, const unsigned char *p, size_t n)
{
    while (n > 0) {
        ssize_t k = write(fd, p, n);
        if (k <= 0)
            return -1;
        p += k;
        n -= (size_t)k;
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: bare-sender TTY IMAGE\n");
        return 1;
    }
    int tty = open(argv[1], O_RDWR | O_NOCTTY);
    FILE *image = fopen(argv[2], "rb");
    struct termios t;
    if (tty < 0 || !image || tcgetattr(tty, &t) != 0) {
        perror("bare-sender");
        return 1;
    }
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(tty, TCSANOW, &t);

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
            if (writeAll(tty, frame, sizeof frame) != 0 || read(tty, &answer, 1) != 1) {
                perror("bare-sender");
                return 1;
            }
        } while (answer != (unsigned char)sum);
        ++frames;
    }
    const unsigned char end = 0xFF;
    if (writeAll(tty, &end, 1) != 0 || tcdrain(tty) != 0) {
        perror("bare-sender");
        return 1;
    }
    fclose(image);
    close(tty);
    printf("%lu frames\n", frames);
    return 0;
}
