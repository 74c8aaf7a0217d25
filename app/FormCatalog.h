#pragma once

class mdiFrm;

// Makes every finished window known to the frame's menu.
void RegisterForms(mdiFrm& frame);
