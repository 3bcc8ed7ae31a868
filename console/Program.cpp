#include <cstdio>

int main() {
    std::fputs("CI App Publishing CLI\n", stdout);
    return 0;
}
