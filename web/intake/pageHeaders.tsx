import { StepHeader } from '../kit';

// Beside the pages rather than in them: the routes show a header while a page's module loads.
/** The page's heading, shown also to a role that cannot log a request. */
export const INTAKE_HEADER = <StepHeader title="New request" />;

/** The page's heading, shown also to a role that cannot import. */
export const IMPORT_HEADER = (
  <StepHeader
    title="Bring in requests from a spreadsheet"
    lede="Bring your existing FOIL tracking sheet (or an export from another system) as a CSV or Excel (.xlsx) file. We keep your existing request numbers and rebuild each deadline from the original arrival date."
  />
);
