#include <cstdio>
int main(int argc, char** argv) {
    (void)argc; (void)argv;
    puts("quillbend: host under construction");
    return 0;
}
