// PM_SANITIZED_MALLOC is defined where a sanitizer replaces the allocator: it keeps freed
// blocks by its own rules and must see every release to find late uses.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PM_SANITIZED_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#define PM_SANITIZED_MALLOC 1
#endif
#endif
