#include <cstdio>

// Placeholder until the binding tool lands.
int main()
{
    std::puts("tagbinder: the binding tool is not built yet");
    return 0;
}
