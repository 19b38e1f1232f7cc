import { lazy } from 'react';
import type { RouteObject } from 'react-router';
import { CapabilityGate } from '../session/CapabilityGate';
import { IMPORT_HEADER, INTAKE_HEADER } from './pageHeaders';
// with the workspace, not the pages: the heading a role that cannot log requests sees uses them
import './intake.css';

// each page is a module of its own, fetched when its address is first opened
const ImportPage = lazy(() => import('./ImportPage').then((m) => ({ default: m.ImportPage })));
const IntakePage = lazy(() => import('./IntakePage').then((m) => ({ default: m.IntakePage })));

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
