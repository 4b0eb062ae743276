// A shared library that has only a few of the graphics library's functions:
// what a wrong "raylib.dll" looks like to the loader.
extern "C" {
void InitWindow(int, int, const char*) {}
void CloseWindow() {}
}
