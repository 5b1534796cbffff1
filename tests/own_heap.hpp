// Whether a test binary may put its own malloc and kin in front of the C
// library's (to make the heap fail on purpose): not under AddressSanitizer,
// whose allocator takes that place itself. VEXARO_OWN_MALLOC is 1 or 0.
#ifndef VEXARO_TESTS_OWN_HEAP_HPP
#define VEXARO_TESTS_OWN_HEAP_HPP

#if defined(__SANITIZE_ADDRESS__)
#define VEXARO_OWN_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXARO_OWN_MALLOC 0
#endif
#endif
#ifndef VEXARO_OWN_MALLOC
#define VEXARO_OWN_MALLOC 1
#endif

#endif // VEXARO_TESTS_OWN_HEAP_HPP
