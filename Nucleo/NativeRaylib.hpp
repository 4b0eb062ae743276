// NativeRaylib: makes the graphics library ready for the screen.
//
// The library travels inside the executable as the resource "raylib.dll".
// `Carregar` writes it to a folder of this process in the temporary folder
// ("Ember Loom Launcher/<process id>/raylib.dll"), loads it from there and
// fills the table of its functions (`Funcoes`): every graphics call of the
// screen goes through that table, and the executable never links the library
// itself. `Soltar` frees the library, empties the table and removes the
// folder (and the "Ember Loom Launcher" folder when nothing else is left in
// it). Folders that ended launchers left behind go at the next load; the
// folder of a launcher that is still running is left alone. Both folders are
// private to the user (mode 0700): an "Ember Loom Launcher" folder that
// another user could change is refused.
//
// Main thread only: `Carregar` and `Soltar` run when the window opens and
// after it has closed, with no lock. Between them any thread may read the
// table; no graphics call may overlap either of them.
#pragma once

#include "raylib.h"
#include "rlgl.h"

// The library functions that the screen calls, by their own names.
#define FUNCOES_DO_RAYLIB(X)                                                                 \
  /* window */                                                                               \
  X(InitWindow) X(CloseWindow) X(WindowShouldClose) X(IsWindowReady) X(SetConfigFlags)       \
  X(SetTargetFPS) X(GetFrameTime) X(GetTime) X(SetTraceLogLevel) X(SetExitKey)               \
  X(SetWindowIcon) X(SetWindowSize) X(SetWindowPosition) X(GetWindowPosition)                \
  X(MinimizeWindow) X(GetCurrentMonitor) X(GetMonitorWidth) X(GetMonitorHeight)             \
  X(GetMonitorPosition) X(GetScreenWidth) X(GetScreenHeight) X(SetMouseCursor)              \
  X(GetWindowHandle) X(PollInputEvents)                                                     \
  /* input */                                                                                \
  X(GetMousePosition) X(IsMouseButtonPressed) X(IsMouseButtonDown) X(IsMouseButtonReleased) \
  X(IsKeyPressed)                                                                            \
  /* drawing */                                                                              \
  X(BeginDrawing) X(EndDrawing) X(ClearBackground) X(BeginTextureMode) X(EndTextureMode)     \
  X(BeginBlendMode) X(EndBlendMode) X(DrawTexturePro) X(DrawRectangleRec)                    \
  X(DrawRectangleRounded) X(BeginScissorMode) X(EndScissorMode) X(rlSetBlendFactors)       \
  /* images */                                                                               \
  X(LoadImageFromMemory) X(LoadImageFromTexture) X(UnloadImage) X(ExportImage)               \
  X(ImageFlipVertical) X(ImageFormat) X(GenImageColor) X(GetImageColor)                      \
  /* textures */                                                                             \
  X(LoadTextureFromImage) X(UnloadTexture) X(LoadRenderTexture) X(UnloadRenderTexture)       \
  X(GenTextureMipmaps) X(SetTextureFilter)                                                   \
  /* fonts and text */                                                                       \
  X(LoadFontFromMemory) X(LoadFontEx) X(UnloadFont) X(GetFontDefault) X(DrawTextEx)          \
  X(DrawTextCodepoint) X(MeasureTextEx)

// One pointer per function, with the library's own signature; all empty while
// the library is not loaded.
struct Raylib {
#define MEMBRO_DO_RAYLIB(nome) decltype(&::nome) nome = nullptr;
  FUNCOES_DO_RAYLIB(MEMBRO_DO_RAYLIB)
#undef MEMBRO_DO_RAYLIB
};

class NativeRaylib {
 public:
  NativeRaylib() = delete;

  // Loads the library once: a call while it is loaded does nothing. Raises
  // Falha(Outra) "o raylib.dll não está dentro do launcher" when the executable
  // lacks it (the per-process folder stays, empty); raises `AcessoNegado`,
  // with nothing written or loaded, when the "Ember Loom Launcher" folder is a
  // link, another user's, or writable by others; failures to make the
  // folder, write the file or load it (a function missing from the library
  // included) are raised as they come, and leave the table empty.
  static void Carregar();
  // Frees the library when loaded (a refusal raises, and the library, its
  // table and the folders stay), then removes the per-process folder and the
  // launcher's temporary folder when empty, ignoring failures. Without a load
  // before it, it does nothing.
  static void Soltar();

  // The table of the loaded library's functions.
  static const Raylib& Funcoes();
  // The same table, open to change: tests put their own functions in place of
  // the library's to watch what the screen draws or to feed it input. What
  // they put there stays until the next `Soltar`.
  static Raylib& FuncoesParaTrocar();
};
