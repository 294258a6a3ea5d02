// The preview view (window class ViewClass): the proxy of the document with the rendered
// style, drawn through the host's display procedure, on grey margins.
#pragma once

#include <windows.h>

bool RegisterViewClass();
HWND CreatePreviewView(HWND parent, int id, int x, int y, int width, int height);
// The margins left and above the proxy when it is smaller than the view.
void ProxyMargins(HWND view, int* left, int* top);
