#include <cstdio>

// Placeholder until the station window lands.
int main()
{
    std::puts("vidstation: the station window is not built yet");
    return 0;
}
