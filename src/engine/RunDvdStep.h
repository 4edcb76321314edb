#pragma once
// The run's DVD step over the DVD layer: authors the image from the output files
// of all presentations and, when the questions say so, burns it.
#include "engine/ConversionServices.h"

class CDvdQuestions;

// questions: who answers the DVD step's questions (the "Burning" question, the
// drive, a blank disc, ...); null: nobody is asked, the image is authored and
// not burned.
DvdStep MakeDvdStep(CDvdQuestions* questions);
