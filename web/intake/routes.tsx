import type { RouteObject } from 'react-router';
import { lazyPage } from '../kit/lazyPage';
import { CapabilityGate } from '../session/CapabilityGate';
import { IMPORT_HEADER, INTAKE_HEADER } from './pageHeaders';
// with the workspace, not the pages: the heading a role that cannot log requests sees uses them
import './intake.css';

// each page is a module of its own, fetched when its address is first opened (at once where the page was opened by it)
const ImportPage = lazyPage(() => import('./ImportPage').then((m) => m.ImportPage), ['/import']);
const IntakePage = lazyPage(() => import('./IntakePage').then((m) => m.IntakePage), ['/intake']);

const WHO_LOGS = 'Records officers, intake clerks and administrators';

export const intakeRoutes: readonly RouteObject[] = [
  {
    path: '/intake',
    element: (
      <CapabilityGate
        needs="canIntake"
        className="intake-page stack"
        header={INTAKE_HEADER}
        loading="Loading the new-request form…"
        readOnly={`${WHO_LOGS} log requests here. Every request is listed in the request log.`}
      >
        <IntakePage />
      </CapabilityGate>
    ),
  },
  {
    path: '/import',
    element: (
      <CapabilityGate
        needs="canIntake"
        className="intake-page import-page stack"
        header={IMPORT_HEADER}
        loading="Loading the import…"
        readOnly={`${WHO_LOGS} bring in requests from a spreadsheet here. Every request is listed in the request log.`}
      >
        <ImportPage />
      </CapabilityGate>
    ),
  },
];
