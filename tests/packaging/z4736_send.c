/* Sends a message three times on slot 1 and waits until it has been sent. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */
#include <z4736.h>

#include <stdio.h>
#include <time.h>

static int check(const char *call, int32_t rc)
{
    if (rc != Z4736_OK)
        fprintf(stderr, "%s: %s (code %d)\n", call, z4736_strerror(rc), (int)rc);
    return rc == Z4736_OK;
}

int main(void)
{
    const uint8_t slot = 1, baud_1000k = 8;
    const uint8_t data[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    uint8_t handle = 0;
    uint32_t rest = 0;

    if (!check("Z4736_Init", Z4736_Init(slot)) || !check("Z4736_HardwareReset", Z4736_HardwareReset(slot)) ||
        !check("Z4736_ConfigWithoutStruct", Z4736_ConfigWithoutStruct(slot, 0, 0xFFFFFFFF, baud_1000k, 0, 0)))
        return 1;
    /* 11-bit identifier 0x123, no remote request, 8 bytes, every 10 ms
     * (100 units of 0.1 ms), 3 times. */
    if (!check("Z4736_AddCyclicTxMsg", Z4736_AddCyclicTxMsg(slot, 0, 0x123, 0, 8, data, 100, 3, &handle)) ||
        !check("Z4736_EnableCyclicTxMsg", Z4736_EnableCyclicTxMsg(slot, handle)))
        return 1;
    do {
        const struct timespec tick = {0, 1000000}; /* 1 ms */
        nanosleep(&tick, NULL);
        if (!check("Z4736_CheckCyclicTxRestMsg", Z4736_CheckCyclicTxRestMsg(slot, handle, &rest)))
            return 1;
    } while (rest > 0);
    printf("sent 3 frames on slot %u\n", slot);
    return check("Z4736_RestoreZ4736", Z4736_RestoreZ4736(slot)) ? 0 : 1;
}
