/*
 * Declares the idle routine that IdleApp.cpp calls in a loop.
 */
#pragma once

struct TApplication {
  static void Idle();
};
