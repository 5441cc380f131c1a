/* The logon-notification library: tells its host when the user's session is connected to
 * the seat (active and unlocked) and when it is not. "HalvexFunc" returns the table. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* event 1: the session is connected again; 2: it was disconnected (switched away, locked). */
typedef void (*PmSessionChangeFn)(void* context, int32_t event);

typedef struct PmLogonApi {
    /* Starts reporting changes to `notify` (on a thread of the library). 0: watching; any
     * other value: no session source, which the host takes as always connected. */
    int32_t (*registerWindow)(PmSessionChangeFn notify, void* context);
    /* Stops reporting; no call of `notify` follows its return. */
    int32_t (*unregisterWindow)(void* context);
} PmLogonApi;

typedef const PmLogonApi* (*PmLogonGetTableFn)(void);

#ifdef __cplusplus
}
#endif
