// Preloaded into a program under test: every calloc of exactly the count and
// element size in FAILING_CALLOC ("<count>x<size>") fails, as an allocator
// out of memory would; every other one is served by malloc, so that the
// allocator in use (the system's or a sanitizer's) frees it. It may be called
// before the C++ runtime is ready, so it keeps to plain C.
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Reads a decimal number at text, moving text past it.
size_t read_number(const char*& text)
{
    size_t value = 0;
    for (; *text >= '0' && *text <= '9'; text++)
        value = value * 10 + static_cast<size_t>(*text - '0');
    return value;
}

bool is_failing(size_t count, size_t size)
{
    const char* text = std::getenv("FAILING_CALLOC");
    if (text == nullptr)
        return false;
    const size_t failing_count = read_number(text);
    if (*text++ != 'x')
        return false;
    return count == failing_count && size == read_number(text);
}

}  // namespace

extern "C" void* calloc(size_t count, size_t size)
{
    if (is_failing(count, size) || (size != 0 && count > SIZE_MAX / size))
        return nullptr;
    // Through a pointer the compiler cannot see through: malloc and a
    // memset of zeros would otherwise be turned back into a call of calloc.
    void* (*volatile allocate)(size_t) = std::malloc;
    void* memory = allocate(count * size);
    if (memory != nullptr)
        std::memset(memory, 0, count * size);
    return memory;
}
