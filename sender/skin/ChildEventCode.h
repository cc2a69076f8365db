#pragma once
// The code a widget passes with itself to its parent widget's OnChildEvent or
// to its owner dialog's dispatcher.
#include <cstdint>

using ChildEventCode = int32_t;

constexpr ChildEventCode kChildClick = 0;                // a top button released over itself, a text clicked,
                                                         // a nested widget pressed or double-clicked
constexpr ChildEventCode kChildNestedRelease = 1;        // a nested button released over itself
constexpr ChildEventCode kChildScrolled = 2;             // the first visible row changed
constexpr ChildEventCode kChildSelectionUp = 32;         // the list selection moved one row up
constexpr ChildEventCode kChildRowCommand64 = 64;        // list row commands for the main window
constexpr ChildEventCode kChildRowCommand128 = 128;
constexpr ChildEventCode kChildRowCommand1024 = 1024;
constexpr ChildEventCode kChildRowCommand2048 = 2048;
constexpr ChildEventCode kChildPresentation = 0x1000000;  // a presentation button pressed or changed state
constexpr ChildEventCode kChildButton10274 = 0x2000000;   // button 10274 pressed
constexpr ChildEventCode kChildRowEventFirst = 0x2000001; // list row events, up to 0x2000008
constexpr ChildEventCode kChildRowEventLast = 0x2000008;
