export declare const helper: number;
