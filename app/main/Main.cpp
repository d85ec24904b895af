// The process entry: JUCE runs the application on the message thread until it quits.
#include "BrolixControlApplication.h"

START_JUCE_APPLICATION (BrolixControlApplication)
